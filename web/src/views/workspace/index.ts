/**
 * The knowledge view ("RAG / Wissen") and the project workspace it shares
 * with the chat's workspace bar and the code review's toolbar.
 */
import type { ViewDescription } from "../../shell/registry";
import { section } from "./section";
import { attachWorkspace } from "./workspace";
import "./workspace.css";

export const view: ViewDescription = { key: "knowledge", section, attach: attachWorkspace };
