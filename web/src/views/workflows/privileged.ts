/**
 * The page's wrappers of the privileged native commands. Each passes the
 * command's answer or failure on unchanged; the terminal and the hardware
 * profile use them too, through the shell's peers.
 */
import { invoke } from "../../platform/bridge";

export function runPrivilegedWorkflow(workflow: string): Promise<string> {
  return invoke<string>("execute_privileged_workflow", { workflow });
}

export function runPrivilegedService(action: string, unit: string): Promise<string> {
  return invoke<string>("execute_privileged_service", { action, unit });
}

export function runPrivilegedTerminal(command: string, workingDirectory: string): Promise<string> {
  return invoke<string>("execute_privileged_terminal", { command, workingDirectory });
}
