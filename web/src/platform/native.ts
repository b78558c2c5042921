/**
 * The program's own native commands and events, as the native side names
 * them: each name once, with what a call takes and answers and what an event
 * carries. Every call and listener of the page goes through here, so a name
 * or an argument that does not match is a build failure.
 */
import { invoke, listen } from "./bridge";

export const NativeCommand = {
  openExternalUrl: "open_external_url",
  getBackgroundMode: "get_background_mode",
  setBackgroundMode: "set_background_mode",
  shutdownWorkstation: "shutdown_workstation",
  ensureWorkstationServices: "ensure_workstation_services",
  executePrivilegedService: "execute_privileged_service",
  executePrivilegedWorkflow: "execute_privileged_workflow",
  executePrivilegedTerminal: "execute_privileged_terminal",
} as const;

type NoArguments = Record<string, never>;

/** Per command: its arguments and its answer. */
interface NativeCommandTypes {
  [NativeCommand.openExternalUrl]: { args: { url: string }; answer: null };
  [NativeCommand.getBackgroundMode]: { args: NoArguments; answer: boolean };
  [NativeCommand.setBackgroundMode]: { args: { enabled: boolean }; answer: null };
  [NativeCommand.shutdownWorkstation]: { args: NoArguments; answer: null };
  [NativeCommand.ensureWorkstationServices]: { args: NoArguments; answer: boolean };
  [NativeCommand.executePrivilegedService]: { args: { action: string; unit: string }; answer: string };
  [NativeCommand.executePrivilegedWorkflow]: { args: { workflow: string }; answer: string };
  [NativeCommand.executePrivilegedTerminal]: { args: { command: string; workingDirectory: string }; answer: string };
}

export type NativeCommandName = keyof NativeCommandTypes;

/** Calls a native command; a command without arguments takes none. */
export function callNative<C extends NativeCommandName>(
  command: C,
  ...args: NativeCommandTypes[C]["args"] extends NoArguments ? [] : [NativeCommandTypes[C]["args"]]
): Promise<NativeCommandTypes[C]["answer"]> {
  return invoke<NativeCommandTypes[C]["answer"]>(command, args[0] ?? {});
}

export const NativeEvent = {
  statusRefresh: "workstation-status-refresh",
  backgroundModeChanged: "workstation-background-mode-changed",
  shutdownRequested: "workstation-shutdown-requested",
  trayError: "workstation-tray-error",
} as const;

/** Per event: its payload. */
interface NativeEventTypes {
  [NativeEvent.statusRefresh]: null;
  [NativeEvent.backgroundModeChanged]: boolean;
  [NativeEvent.shutdownRequested]: null;
  [NativeEvent.trayError]: string;
}

export type NativeEventName = keyof NativeEventTypes;

/** Listens to a native event; resolves with the function that stops listening. */
export function listenNative<E extends NativeEventName>(
  event: E,
  handler: (payload: NativeEventTypes[E]) => void,
): Promise<() => void> {
  return listen<NativeEventTypes[E]>(event, handler);
}
