/**
 * Records of the local API with their acceptance rules. A model installation's
 * result.
 */
import { accept, boolean, recordOf, safeInteger, text, where, type Schema } from "../schema";

export interface ModelInstallResult {
  name: string;
  sha256: string;
  size_bytes: number;
  updated: boolean;
  restart_required: boolean;
}

const modelInstallResult: Schema<ModelInstallResult> = recordOf({
  name: text,
  sha256: where(text, (digest) => /^[0-9a-f]{64}$/.test(digest)),
  size_bytes: where(safeInteger, (size) => size > 0),
  updated: boolean,
  restart_required: boolean,
});

export function acceptModelInstallResult(value: unknown): ModelInstallResult {
  return accept(modelInstallResult, value, "Die API hat ungültige Modellinstallationsdaten geliefert.");
}
