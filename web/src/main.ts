/**
 * The page's composition root: registers every view, connects the calls
 * between the parts and starts the page once the document is parsed. The
 * only module that knows every part.
 */
import "./styles/page.css";
import { inspectorOffers } from "./inspector";
import { connectPeers } from "./shell/peers";
import type { ViewDescription } from "./shell/registry";
import { loadPage } from "./shell/start";
import { view as agents } from "./views/agents";
import { view as automation } from "./views/automation";
import { view as chat } from "./views/chat";
import { view as codeReview } from "./views/code-review";
import { view as control } from "./views/control";
import { view as knowledge } from "./views/knowledge";
import { view as modelsPage } from "./views/models-page";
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
  modelsPage,
  knowledge,
  tools,
  automation,
  selfDevelopment,
  plugins,
  codeReview,
  terminal,
  control,
];

connectPeers(inspectorOffers, ...VIEWS.map((view) => view.offers ?? {}));
loadPage(document, VIEWS);
