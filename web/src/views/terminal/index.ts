/** Not built yet: the view shows its section only. */
import type { ViewDescription } from "../../shell/registry";
import { section } from "./section";

export const view: ViewDescription = { key: "terminal", section };
