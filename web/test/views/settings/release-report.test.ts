import { describe, expect, it } from "vitest";
import type { ReleaseUpdateResult } from "../../../src/api/records/release";
import { releaseReport } from "../../../src/views/settings/release-report";

function result(overrides: Partial<ReleaseUpdateResult> = {}): ReleaseUpdateResult {
  return {
    repository: "/srv/vantrel",
    branch: "main",
    commit: "4f2a9c1",
    upstream: "origin/main",
    ahead: 0,
    behind: 2,
    dirty: false,
    script: "scripts/build-rpm.sh",
    build_log: "rpmbuild: ok",
    rpm_path: "/srv/vantrel/dist/vantrel-1.0.11.rpm",
    installed: true,
    install_command: null,
    ...overrides,
  };
}

describe("the release section's report of an update", () => {
  it.each([
    [
      "installed",
      result(),
      "success",
      "main @ 4f2a9c1 · Upstream origin/main · behind 2 · Arbeitsbaum ist sauber · installiert",
    ],
    [
      "built only, without upstream or distance",
      result({ upstream: "", behind: null, installed: false }),
      "active",
      "main @ 4f2a9c1 · kein Upstream konfiguriert · kein Distanzwert · Arbeitsbaum ist sauber · RPM gebaut",
    ],
    [
      "a null upstream, zero behind, a dirty tree",
      result({ upstream: null, behind: 0, dirty: true }),
      "success",
      "main @ 4f2a9c1 · kein Upstream konfiguriert · behind 0 · Arbeitsbaum ist nicht sauber · installiert",
    ],
    [
      "neither installed nor a package: no claim of a build",
      result({ installed: false, rpm_path: null }),
      "active",
      "main @ 4f2a9c1 · Upstream origin/main · behind 2 · Arbeitsbaum ist sauber",
    ],
  ] as const)("%s", (_name, given, kind, state) => {
    const report = releaseReport(given);
    expect(report.kind).toBe(kind);
    expect(report.state).toBe(state);
  });

  it.each([
    ["the log alone", result({ rpm_path: null }), "rpmbuild: ok"],
    ["an empty log", result({ build_log: "", rpm_path: null }), "Kein Build-Log vorhanden."],
    [
      "the install command, then the package",
      result({ build_log: "", install_command: "sudo dnf install ./vantrel.rpm" }),
      "Kein Build-Log vorhanden.\n\nInstallationsbefehl:\nsudo dnf install ./vantrel.rpm" +
        "\n\nRPM:\n/srv/vantrel/dist/vantrel-1.0.11.rpm",
    ],
    ["the package", result(), "rpmbuild: ok\n\nRPM:\n/srv/vantrel/dist/vantrel-1.0.11.rpm"],
  ] as const)("output: %s", (_name, given, output) => {
    expect(releaseReport(given).output).toBe(output);
  });
});
