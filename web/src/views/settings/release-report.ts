/** What the release section shows for the result of a release update. */
import type { ReleaseUpdateResult } from "../../api";

export const NO_BUILD_LOG = "Kein Build-Log vorhanden.";

export interface ReleaseReport {
  /** The second class of `release-update-state`. */
  kind: "success" | "active";
  state: string;
  output: string;
}

export function releaseReport(result: ReleaseUpdateResult): ReleaseReport {
  const parts = [
    `${result.branch} @ ${result.commit}`,
    result.upstream ? `Upstream ${result.upstream}` : "kein Upstream konfiguriert",
    result.behind !== null ? `behind ${result.behind}` : "kein Distanzwert",
    result.dirty ? "Arbeitsbaum ist nicht sauber" : "Arbeitsbaum ist sauber",
  ];
  // Only a package that came back was built; without one the line claims nothing.
  if (result.installed) parts.push("installiert");
  else if (result.rpm_path !== null) parts.push("RPM gebaut");

  let output = result.build_log || NO_BUILD_LOG;
  if (result.install_command !== null) output += `\n\nInstallationsbefehl:\n${result.install_command}`;
  if (result.rpm_path !== null) output += `\n\nRPM:\n${result.rpm_path}`;
  return { kind: result.installed ? "success" : "active", state: parts.join(" · "), output };
}
