/** Which route a terminal command line takes. */

/** The stack's own service actions, which always go through confirmation and polkit. */
const SERVICE_COMMAND = /^systemctl\s+(start|stop|restart)\s+(vantrel(?:-api)?\.service)$/;

export interface ServiceAction {
  action: string;
  unit: string;
}

/** The service action of a trimmed command line, or null when it is any other command. */
export function serviceAction(command: string): ServiceAction | null {
  const match = SERVICE_COMMAND.exec(command);
  return match ? { action: match[1] as string, unit: match[2] as string } : null;
}
