import { defineSection } from "../../shell/section";

const markup = `<section class="models-section">
<div class="section-heading"><div><p class="eyebrow">Lokale Runtime</p><h2>Modelle</h2></div><span id="version" class="version"></span></div>
<p id="model-management-state" class="model-management-state" aria-live="polite"></p>
<div id="models" class="models"></div>
</section>`;

export const section = defineSection("models-page", markup, ["version", "model-management-state", "models"]);
