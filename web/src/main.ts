/**
 * The page's composition root: registers every view, connects the calls
 * between the parts and starts the page once the document is parsed. The
 * only module that knows every part.
 */
import "./styles/page.css";
import { inspectorOffers } from "./inspector";
import { connectPeers, requireEveryPeer } from "./shell/peers";
import type { ViewDescription } from "./shell/registry";
import { loadPage } from "./shell/start";
import { statusBarOffers } from "./status-bar";
// The views' sheets cascade in this order, after the page's and the parts'.
import { view as agents } from "./views/agents";
import { view as workflows } from "./views/workflows";
import { view as chat } from "./views/chat";
import { view as codeReview } from "./views/code-review";
import { view as settings } from "./views/settings";
import { view as workspace } from "./views/workspace";
import { view as models } from "./views/models";
import { view as plugins } from "./views/plugins";
import { view as selfDevelopment } from "./views/self-development";
import { view as terminal } from "./views/terminal";
import { view as tools } from "./views/tools";
// After every view's sheet: the focus marks win over the controls' own looks.
import "./styles/focus.css";

/** Every view of the page; their handlers are attached in this order. */
const VIEWS: readonly ViewDescription[] = [
  chat,
  agents,
  models,
  workspace,
  tools,
  workflows,
  selfDevelopment,
  plugins,
  codeReview,
  terminal,
  settings,
];

connectPeers(inspectorOffers, statusBarOffers, ...VIEWS.map((view) => view.offers ?? {}));
requireEveryPeer();
loadPage(document, VIEWS);
