// Entry of the page: builds the frame and starts the page once the document is parsed.
import "./styles/page.css";
import { loadPage } from "./shell/start";

loadPage(document);
