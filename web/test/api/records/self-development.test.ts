import { describe, expect, it } from "vitest";
import {
  acceptActivityLog,
  acceptSelfDevelopmentState,
  acceptSelfReviewResult,
} from "../../../src/api/records/self-development";
import { ACCEPTED, outcome, without } from "../helpers";

type Case = [name: string, run: () => unknown, expected: string];

const activity = (overrides: Record<string, unknown> = {}) => ({
  id: "e1",
  timestamp: "2026-01-01T10:00:00Z",
  agent: "a",
  role: "r",
  job_id: "j",
  plugin: null,
  status: "OK",
  action: "x",
  source: null,
  target: "t",
  result: null,
  duration_ms: 12,
  current_file: null,
  current_url: null,
  current_task: "",
  next_step: null,
  step: 1,
  total_steps: null,
  ...overrides,
});

describe("self-development, activity and review", () => {
  const BAD_STATE = "Die API hat einen ungueltigen Selbstentwicklungszustand geliefert.";
  const BAD_IDEAS = "Die API hat ungueltige Selbstentwicklungs-Ideen geliefert.";
  const BAD_LOG = "Die API hat ein ungueltiges Selbstentwicklungs-Log geliefert.";
  const NO_ACTIVITY = "Die API hat ein ungueltiges Activity-Log geliefert.";
  const BAD_EVENT = "Die API hat ein ungueltiges Activity-Ereignis geliefert.";
  const BAD_FIELD = "Ungueltiges Activity-Feld: ";
  const state = (overrides: Record<string, unknown> = {}) => ({
    active: false,
    stop_requested: false,
    checkpoint: "",
    ideas: [{ priority: 1, text: "i" }],
    log: [{ timestamp: "t", summary: "s" }],
    ...overrides,
  });
  const review = {
    objective: "o",
    source_name: "s",
    review_model: "r",
    coding_model: "c",
    review_notes: "n",
    revised_code: "x",
  };
  const cases: Case[] = [
    ["a state", () => acceptSelfDevelopmentState(state()), ACCEPTED],
    ["a numeric checkpoint", () => acceptSelfDevelopmentState(state({ checkpoint: 1 })), BAD_STATE],
    ["ideas not a list", () => acceptSelfDevelopmentState(state({ ideas: {} })), BAD_STATE],
    [
      "a bad idea and a bad log entry",
      () => acceptSelfDevelopmentState(state({ ideas: [{ priority: "1", text: "" }], log: [{}] })),
      BAD_IDEAS,
    ],
    ["a bad log entry", () => acceptSelfDevelopmentState(state({ log: [{ timestamp: "t" }] })), BAD_LOG],
    ["an activity log", () => acceptActivityLog([activity(), activity({ plugin: "p", duration_ms: null })]), ACCEPTED],
    ["an activity log that is a record", () => acceptActivityLog({}), NO_ACTIVITY],
    [
      "an event without duration_ms",
      () => acceptActivityLog([without(activity(), "duration_ms")]),
      `${BAD_FIELD}duration_ms`,
    ],
    [
      "wrong plugin and step: the earlier is named",
      () => acceptActivityLog([activity({ plugin: 1, step: "1" })]),
      `${BAD_FIELD}plugin`,
    ],
    ["a text total_steps", () => acceptActivityLog([activity({ total_steps: "3" })]), `${BAD_FIELD}total_steps`],
    ['status "ok"', () => acceptActivityLog([activity({ status: "ok" })]), BAD_EVENT],
    [
      'status "ok" and a bad plugin: the texts come first',
      () => acceptActivityLog([activity({ status: "ok", plugin: 1 })]),
      BAD_EVENT,
    ],
    ["a null current_task", () => acceptActivityLog([activity({ current_task: null })]), BAD_EVENT],
    ["an event that is an array", () => acceptActivityLog([[]]), BAD_EVENT],
    [
      "a bad field before a bad event: elements in order",
      () => acceptActivityLog([activity({ next_step: 2 }), activity({ id: 1 })]),
      `${BAD_FIELD}next_step`,
    ],
    ["a review", () => acceptSelfReviewResult(review), ACCEPTED],
    [
      "a review without revised_code",
      () => acceptSelfReviewResult(without(review, "revised_code")),
      "Die API hat ungueltige Selbstkontrolldaten geliefert.",
    ],
  ];
  it.each(cases)("%s", (_, run, expected) => expect(outcome(run)).toBe(expected));
});
