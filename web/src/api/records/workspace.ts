/**
 * Records of the local API with their acceptance rules. The project workspace
 * (listing, file, index) and a terminal command's result.
 */
import { MessageFailure } from "../failure";
import { accept, boolean, listOf, number, recordOf, refused, safeInteger, text, where, type Schema } from "../schema";

export interface WorkspaceFileEntry {
  path: string;
  size_bytes: number;
}

export interface WorkspaceListing {
  root: string;
  files: WorkspaceFileEntry[];
}

export interface WorkspaceFile {
  path: string;
  content: string;
  truncated: boolean;
}

export interface WorkspaceIndex {
  root: string;
  document_count: number;
}

export interface TerminalResult {
  command: string[];
  working_directory: string;
  return_code: number;
  output: string;
  truncated: boolean;
}

const workspaceListing: Schema<WorkspaceListing> = recordOf({
  root: text,
  files: listOf(recordOf({ path: text, size_bytes: number })),
});

export function acceptWorkspaceListing(value: unknown): WorkspaceListing {
  return accept(workspaceListing, value, "Die API hat ungültige Projektdaten geliefert.");
}

const workspaceFile: Schema<WorkspaceFile> = recordOf({ path: text, content: text, truncated: boolean });

export function acceptWorkspaceFile(value: unknown): WorkspaceFile {
  return accept(workspaceFile, value, "Die API hat ungültige Dateidaten geliefert.");
}

const workspaceIndex: Schema<WorkspaceIndex> = recordOf({
  root: text,
  document_count: where(safeInteger, (count) => count >= 0),
});

export function acceptWorkspaceIndex(value: unknown): WorkspaceIndex {
  return accept(workspaceIndex, value, "Die API hat ungültige Projektindexdaten geliefert.");
}

const terminalMembers = recordOf({
  command: listOf(text),
  working_directory: text,
  return_code: number,
  output: text,
  truncated: boolean,
});

export function acceptTerminalResult(value: unknown): TerminalResult {
  if (typeof value !== "object" || value === null) {
    throw new MessageFailure("Ungültige Terminalantwort.");
  }
  // An array reaches the member check and always lacks the members.
  const read = Array.isArray(value) ? refused : terminalMembers.read(value);
  if (read === refused) throw new MessageFailure("Unvollständige Terminalantwort.");
  return read;
}
