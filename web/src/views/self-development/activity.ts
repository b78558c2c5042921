/**
 * The texts of the self-development view that follow from the local API's
 * records alone: the state line, the idea list, and the activity console's
 * progress, times and event details.
 */
import type { ActivityEvent, SelfDevelopmentState } from "../../api";

/** How many events the console keeps. */
export const EVENT_LIMIT = 100;

const TIME_OF_DAY = new Intl.DateTimeFormat("de-DE", { hour: "2-digit", minute: "2-digit", second: "2-digit" });

/** Whether a run holds the reload timer and, with one loaded model, the chat lock. */
export function isRunning(selfDev: SelfDevelopmentState): boolean {
  return selfDev.active || selfDev.stop_requested;
}

export function stateLook(selfDev: SelfDevelopmentState): { className: string; text: string } {
  const className = selfDev.active
    ? "self-development-state active"
    : selfDev.stop_requested
      ? "self-development-state warning"
      : "self-development-state";
  const last = selfDev.log.at(-1);
  if (last !== undefined) return { className, text: last.summary };
  const text = selfDev.active
    ? "Selbstentwicklung ist aktiv."
    : selfDev.stop_requested
      ? "Stop angefordert."
      : "Selbstentwicklung ist pausiert.";
  return { className, text };
}

export function ideasText(selfDev: SelfDevelopmentState): string {
  return selfDev.ideas.map((idea) => `${idea.priority}. ${idea.text}`).join("\n");
}

/** The local time of day of a timestamp; a text that reads as no date is shown as it came. */
export function activityTime(timestamp: string): string {
  const date = new Date(timestamp);
  return Number.isNaN(date.getTime()) ? timestamp : TIME_OF_DAY.format(date);
}

/** The progress bar's value and maximum, and its text with the numbers as received. */
export function activityProgress(event: Pick<ActivityEvent, "step" | "total_steps">): {
  value: number;
  max: number;
  text: string;
} {
  const step = event.step ?? 0;
  const total = event.total_steps ?? 0;
  const max = Math.max(total, 1);
  return { value: Math.min(step, max), max, text: `${step} / ${total} Schritte` };
}

/** The newest events first, at most `EVENT_LIMIT`; the list's last element is the newest. */
export function newestEvents(events: readonly ActivityEvent[]): ActivityEvent[] {
  return events.slice(-EVENT_LIMIT).reverse();
}

export function eventHeader(event: ActivityEvent): string {
  return [activityTime(event.timestamp), event.agent, event.role, event.status].join(" · ");
}

/** An event's details in their fixed order; a detail without value is left out. */
export function eventDetails(event: ActivityEvent): [string, string][] {
  const pairs: [string, string | null][] = [
    ["Job", event.job_id],
    ["Plugin", event.plugin],
    ["Quelle", event.source],
    ["Ziel", event.target],
    ["Ergebnis", event.result],
    ["Dauer", event.duration_ms === null ? null : `${event.duration_ms} ms`],
  ];
  return pairs.filter((pair): pair is [string, string] => pair[1] !== null);
}

/** The console's current values, from the newest event. */
export function currentValues(event: ActivityEvent): Record<string, string> {
  return {
    "self-dev-activity-job": `Job ${event.job_id.slice(0, 10)}`,
    "self-dev-activity-plugin": `Plugin: ${event.plugin ?? "-"}`,
    "self-dev-activity-agent": event.agent,
    "self-dev-activity-role": event.role,
    "self-dev-activity-file": event.current_file ?? "-",
    "self-dev-activity-url": event.current_url ?? "-",
    "self-dev-activity-task": event.current_task,
    "self-dev-activity-next": event.next_step ?? "-",
  };
}
