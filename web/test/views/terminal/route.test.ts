import { describe, expect, it } from "vitest";
import { serviceAction } from "../../../src/views/terminal/route";

describe("the terminal's service route", () => {
  it.each([
    ["systemctl start vantrel.service", { action: "start", unit: "vantrel.service" }],
    ["systemctl stop vantrel-api.service", { action: "stop", unit: "vantrel-api.service" }],
    ["systemctl  \t restart\t\tvantrel.service", { action: "restart", unit: "vantrel.service" }],
  ])("takes %j", (command, expected) => {
    expect(serviceAction(command)).toEqual(expected);
  });

  it.each([
    "systemctl start vantrel.service --now",
    "sudo systemctl start vantrel.service",
    "systemctl start sshd.service",
    "systemctl reload vantrel.service",
    "Systemctl start vantrel.service",
    "systemctl START vantrel.service",
    "systemctl start vantrel-API.service",
    "systemctl start vantrel.service; rm -rf /",
    "systemctl start vantrel.service\nid",
    "systemctlstart vantrel.service",
    "systemctl start vantrelXservice",
  ])("leaves %j to the standard or root route", (command) => {
    expect(serviceAction(command)).toBeNull();
  });
});
