/** Models: the model cards, installing and replacing GGUF files, and the model unload. */
import "./models.css";
import type { ViewDescription } from "../../shell/registry";
import { isModelUnloading, renderModels, unloadModel } from "./model-cards";
import { section } from "./section";

export const view: ViewDescription = {
  key: "models-page",
  section,
  offers: { renderModels, unloadModel, isModelUnloading },
};
