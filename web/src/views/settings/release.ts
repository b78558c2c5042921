/**
 * The release update: the local API checks the project's repository, builds
 * a package and installs it. One run at a time; the last result stays shown.
 */
import { api, failureMessage } from "../../api";
import { element } from "../../shell/elements";
import { showState, type StateLook } from "../../shell/state-line";
import { NO_BUILD_LOG, releaseReport } from "./release-report";

let releaseRunning = false;

function setReleaseState(look: StateLook, text: string): void {
  showState("release-update-state", "release-update-state", look, text);
}

async function runReleaseUpdate(): Promise<void> {
  if (releaseRunning) return;
  releaseRunning = true;
  const button = element<HTMLButtonElement>("release-update-run");
  const output = element("release-update-output");
  button.disabled = true;
  setReleaseState("active", "Release-Workflow läuft …");
  output.textContent = "Release-Update läuft …";
  try {
    const report = releaseReport(await api.runReleaseUpdate());
    setReleaseState(report.kind, report.state);
    output.textContent = report.output;
  } catch (error) {
    setReleaseState("error", failureMessage(error, "Release-Update fehlgeschlagen."));
    // The run is over; the block must not go on saying it is running.
    output.textContent = NO_BUILD_LOG;
  } finally {
    releaseRunning = false;
    button.disabled = false;
  }
}

export function attachRelease(): void {
  element("release-update-run").addEventListener("click", () => void runReleaseUpdate());
}
