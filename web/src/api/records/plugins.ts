/**
 * Records of the local API with their acceptance rules. Plugins: their status
 * and report, their panels, chat decorators, chat starters and link previews.
 */
import { MessageFailure } from "../failure";
import {
  accept,
  boolean,
  integer,
  listOf,
  literal,
  mapped,
  nonBlankText,
  nullable,
  recordOf,
  text,
  where,
  type Schema,
} from "../schema";

export interface PluginStatus {
  name: string;
  version: string;
  description: string;
  entrypoint: string;
  allowed_interfaces: string[];
  activation_requires_confirmation: boolean;
  active: boolean;
  state: string;
}

export interface PluginReport {
  active_plugins: string[];
  plugins: PluginStatus[];
}

const pluginStatus: Schema<PluginStatus> = recordOf({
  name: text,
  version: text,
  description: text,
  entrypoint: text,
  allowed_interfaces: listOf(text),
  activation_requires_confirmation: boolean,
  active: boolean,
  state: text,
});

export function acceptPluginStatus(value: unknown): PluginStatus {
  return accept(pluginStatus, value, "Die API hat einen ungueltigen Plugin-Status geliefert.");
}

const pluginReport: Schema<PluginReport> = recordOf({
  active_plugins: listOf(text),
  plugins: listOf(pluginStatus),
});

export function acceptPluginReport(value: unknown): PluginReport {
  return accept(pluginReport, value, "Die API hat einen ungueltigen Plugin-Bericht geliefert.");
}

export interface PluginPanel {
  plugin: string;
  title: string;
  description: string;
  items: string[];
}

const pluginPanel: Schema<PluginPanel> = recordOf({
  plugin: text,
  title: text,
  description: text,
  items: listOf(text),
});

/** A list answer: one message when it is no list, another for a bad element. */
function acceptList<T>(value: unknown, notAList: string, element: Schema<T>, badElement: string): T[] {
  if (!Array.isArray(value)) throw new MessageFailure(notAList);
  return value.map((entry) => accept(element, entry, badElement));
}

export function acceptPluginPanels(value: unknown): PluginPanel[] {
  return acceptList(
    value,
    "Die API hat keine gültigen Plugin-Panels geliefert.",
    pluginPanel,
    "Die API hat ein ungültiges Plugin-Panel geliefert.",
  );
}

export interface ChatDecorator {
  plugin: string;
  schema_version: 1;
  kind: "code-block";
  max_blocks: number;
  show_language: boolean;
  copy_button: boolean;
}

const chatDecorator: Schema<ChatDecorator> = recordOf({
  plugin: text,
  schema_version: literal(1),
  kind: literal("code-block"),
  max_blocks: where(integer, (count) => count >= 1 && count <= 50),
  show_language: boolean,
  copy_button: boolean,
});

export function acceptChatDecorators(value: unknown): ChatDecorator[] {
  return acceptList(
    value,
    "Die API hat keine gueltigen Chat-Dekoratoren geliefert.",
    chatDecorator,
    "Die API hat einen ungueltigen Chat-Dekorator geliefert.",
  );
}

export const CHAT_STARTER_LIMIT = 2000;

/** The message is held with the white space at both ends cut off. */
export interface ChatStarter {
  plugin: string;
  schema_version: 1;
  kind: "message";
  role: "assistant";
  message: string;
}

const chatStarter: Schema<ChatStarter> = recordOf({
  plugin: text,
  schema_version: literal(1),
  kind: literal("message"),
  role: literal("assistant"),
  message: mapped(
    where(nonBlankText, (message) => message.length <= CHAT_STARTER_LIMIT),
    (message) => message.trim(),
  ),
});

export function acceptChatStarters(value: unknown): ChatStarter[] {
  return acceptList(
    value,
    "Die API hat keine gueltigen Chat-Startnachrichten geliefert.",
    chatStarter,
    "Die API hat eine ungueltige Chat-Startnachricht geliefert.",
  );
}

export interface LinkPreviewInfo {
  url: string;
  final_url: string;
  title: string;
  description: string;
  site_name: string;
  image_data_url: string | null;
}

const linkPreviewInfo: Schema<LinkPreviewInfo> = recordOf({
  url: text,
  final_url: text,
  title: text,
  description: text,
  site_name: text,
  image_data_url: nullable(text),
});

export function acceptLinkPreviewInfo(value: unknown): LinkPreviewInfo {
  return accept(linkPreviewInfo, value, "Die API hat eine ungueltige Linkvorschau geliefert.");
}
