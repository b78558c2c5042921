/**
 * The page's wrappers of the privileged native commands. Each passes the
 * command's answer or failure on unchanged; the terminal and the hardware
 * profile use them too, through the shell's peers.
 */
import { NativeCommand, callNative } from "../../platform/native";

export function runPrivilegedWorkflow(workflow: string): Promise<string> {
  return callNative(NativeCommand.executePrivilegedWorkflow, { workflow });
}

export function runPrivilegedService(action: string, unit: string): Promise<string> {
  return callNative(NativeCommand.executePrivilegedService, { action, unit });
}

export function runPrivilegedTerminal(command: string, workingDirectory: string): Promise<string> {
  return callNative(NativeCommand.executePrivilegedTerminal, { command, workingDirectory });
}
