/** The tools view: the tool rights of the agent the chat uses, rebuilt with the inspector. */
import type { Agent } from "../../api";
import { h, setText, syncChildren } from "../../shell/dom";
import { element } from "../../shell/elements";
import { peers } from "../../shell/peers";
import type { ViewDescription } from "../../shell/registry";
import { section } from "./section";

export function renderToolsView(agent: Agent | null): void {
  const line = element("tools-state");
  const list = element("tools-list");
  if (agent === null) {
    setText(line, "Noch kein Agent geladen.");
    syncChildren(list, []);
    return;
  }
  setText(line, `${agent.allowed_tools.length} Werkzeuge für ${agent.name} erlaubt.`);
  syncChildren(
    list,
    agent.allowed_tools.map((tool) =>
      h(
        "article",
        { className: "tool-card" },
        h("h3", { text: peers.toolLabel(tool) }),
        h("p", { text: tool }),
        h("span", { className: "tool-state allowed", text: "Vom aktiven Agenten erlaubt" }),
      ),
    ),
  );
}

export const view: ViewDescription = { key: "tools", section, offers: { renderToolsView } };
