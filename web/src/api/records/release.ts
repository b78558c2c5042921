/**
 * Records of the local API with their acceptance rules. The release update's
 * result.
 */
import { accept, boolean, nullable, number, recordOf, text, type Schema } from "../schema";

export interface ReleaseUpdateResult {
  repository: string;
  branch: string;
  commit: string;
  upstream: string | null;
  ahead: number | null;
  behind: number | null;
  dirty: boolean;
  script: string;
  build_log: string;
  rpm_path: string | null;
  installed: boolean;
  install_command: string | null;
}

const releaseUpdateResult: Schema<ReleaseUpdateResult> = recordOf({
  repository: text,
  branch: text,
  commit: text,
  upstream: nullable(text),
  ahead: nullable(number),
  behind: nullable(number),
  dirty: boolean,
  script: text,
  build_log: text,
  rpm_path: nullable(text),
  installed: boolean,
  install_command: nullable(text),
});

export function acceptReleaseUpdateResult(value: unknown): ReleaseUpdateResult {
  return accept(releaseUpdateResult, value, "Ungültiges Release-Update-Ergebnis.");
}
