import { describe, expect, it } from "vitest";
import { isDisruptiveWorkflow, workflowLabel, workflowQuestion } from "../../src/shell/workflows";

describe("workflow names", () => {
  it.each([
    ["status_audit", "Status prüfen", false],
    ["start_stack", "Lokale AI-Dienste starten", false],
    ["stop_stack", "Lokale AI-Dienste stoppen", true],
    ["restart_stack", "AI-Dienste resetten", true],
    ["install_and_validate", "Installation ausführen", true],
    ["repair_and_validate", "Installation reparieren", true],
    ["backup_models", "backup_models", false],
    ["toString", "toString", false],
    ["Stop_stack", "Stop_stack", false],
  ])("%s is labelled %j, disruptive: %s", (name, label, disruptive) => {
    expect(workflowLabel(name)).toBe(label);
    expect(isDisruptiveWorkflow(name)).toBe(disruptive);
  });

  it("asks with the label and the steps joined by arrows", () => {
    expect(workflowQuestion("start_stack", ["systemctl start vantrel", "systemctl start vantrel-api"])).toBe(
      "Lokale AI-Dienste starten wirklich ausführen?\n\nKernel-Schritte: systemctl start vantrel → systemctl start vantrel-api",
    );
  });
});
