import { describe, expect, it } from "vitest";
import type { ActivityEvent, SelfDevelopmentState } from "../../../src/api";
import {
  activityProgress,
  activityTime,
  currentValues,
  eventDetails,
  eventHeader,
  ideasText,
  newestEvents,
  stateLook,
} from "../../../src/views/self-development/activity";

function selfDev(active: boolean, stop: boolean, summaries: string[] = []): SelfDevelopmentState {
  return {
    active,
    stop_requested: stop,
    checkpoint: "",
    ideas: [],
    log: summaries.map((summary) => ({ timestamp: "2026-12-16T10:00:00Z", summary })),
  };
}

function event(overrides: Partial<ActivityEvent> = {}): ActivityEvent {
  return {
    id: "e1",
    timestamp: "2026-12-16T08:09:05",
    agent: "coder",
    role: "Coding",
    job_id: "0123456789abcdef0123456789abcdef",
    plugin: null,
    status: "RUNNING",
    action: "Datei lesen",
    source: null,
    target: null,
    result: null,
    duration_ms: null,
    current_file: null,
    current_url: null,
    current_task: "Plugins",
    next_step: null,
    step: null,
    total_steps: null,
    ...overrides,
  };
}

describe("the state line", () => {
  it.each([
    [selfDev(true, false), "self-development-state active", "Selbstentwicklung ist aktiv."],
    [selfDev(false, true), "self-development-state warning", "Stop angefordert."],
    [selfDev(true, true), "self-development-state active", "Selbstentwicklung ist aktiv."],
    [selfDev(false, false), "self-development-state", "Selbstentwicklung ist pausiert."],
    [selfDev(false, false, ["alt", "Runde 2 fertig"]), "self-development-state", "Runde 2 fertig"],
    [selfDev(true, false, ["alt", ""]), "self-development-state active", ""],
  ])("shows %j as %j with %j", (value, className, text) => {
    expect(stateLook(value)).toEqual({ className, text });
  });

  it("lists the ideas with their priorities in the state's order", () => {
    const value = {
      ...selfDev(false, false),
      ideas: [
        { priority: 2, text: "Sicherheit" },
        { priority: 1, text: "Plugins" },
      ],
    };
    expect(ideasText(value)).toBe("2. Sicherheit\n1. Plugins");
    expect(ideasText(selfDev(false, false))).toBe("");
  });
});

describe("the activity console", () => {
  it.each([
    ["2026-12-16T08:09:05", "08:09:05"],
    ["2026-12-16T23:00:59.250", "23:00:59"],
    ["gestern Abend", "gestern Abend"],
    ["", ""],
  ])("writes the time of %j as %j", (timestamp, expected) => {
    expect(activityTime(timestamp)).toBe(expected);
  });

  it.each([
    [3, 5, { value: 3, max: 5, text: "3 / 5 Schritte" }],
    [7, 5, { value: 5, max: 5, text: "7 / 5 Schritte" }],
    [null, null, { value: 0, max: 1, text: "0 / 0 Schritte" }],
    [2, 0, { value: 1, max: 1, text: "2 / 0 Schritte" }],
    [null, 4, { value: 0, max: 4, text: "0 / 4 Schritte" }],
  ])("shows step %j of %j", (step, total, expected) => {
    expect(activityProgress({ step, total_steps: total })).toEqual(expected);
  });

  it("keeps the newest 100 events, the newest first", () => {
    const events = Array.from({ length: 150 }, (_, index) => event({ id: `e${index}` }));
    const shown = newestEvents(events).map((entry) => entry.id);
    expect(shown).toHaveLength(100);
    expect(shown[0]).toBe("e149");
    expect(shown[99]).toBe("e50");
    expect(newestEvents([])).toEqual([]);
  });

  it("names an event's details in order and leaves out those without value", () => {
    const full = event({ plugin: "web", source: "a.py", target: "b.py", result: "ok", duration_ms: 0 });
    expect(eventDetails(full)).toEqual([
      ["Job", "0123456789abcdef0123456789abcdef"],
      ["Plugin", "web"],
      ["Quelle", "a.py"],
      ["Ziel", "b.py"],
      ["Ergebnis", "ok"],
      ["Dauer", "0 ms"],
    ]);
    expect(eventDetails(event({ target: "b.py" }))).toEqual([
      ["Job", "0123456789abcdef0123456789abcdef"],
      ["Ziel", "b.py"],
    ]);
    expect(eventHeader(event({ timestamp: "kaputt", status: "FAILED" }))).toBe("kaputt · coder · Coding · FAILED");
  });

  it("takes the current values from the newest event, agent, role and task included", () => {
    expect(currentValues(event())).toEqual({
      "self-dev-activity-job": "Job 0123456789",
      "self-dev-activity-plugin": "Plugin: -",
      "self-dev-activity-agent": "coder",
      "self-dev-activity-role": "Coding",
      "self-dev-activity-file": "-",
      "self-dev-activity-url": "-",
      "self-dev-activity-task": "Plugins",
      "self-dev-activity-next": "-",
    });
    const later = currentValues(
      event({ plugin: "web", current_file: "src/a.py", current_url: "https://example.org/", next_step: "Tests" }),
    );
    expect(later["self-dev-activity-plugin"]).toBe("Plugin: web");
    expect(later["self-dev-activity-file"]).toBe("src/a.py");
    expect(later["self-dev-activity-url"]).toBe("https://example.org/");
    expect(later["self-dev-activity-next"]).toBe("Tests");
  });
});
