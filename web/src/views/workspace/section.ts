import { defineSection } from "../../shell/section";

const markup = `<section class="knowledge-section">
<div class="section-heading"><div><p class="eyebrow">Projektkontext</p><h2>RAG / Wissen</h2></div></div>
<div class="workspace-bar knowledge-workspace-bar">
<button type="button" id="knowledge-open-workspace" class="secondary-button">Projekt öffnen</button>
<button type="button" id="knowledge-index-workspace" class="secondary-button" disabled>Projekt indexieren</button>
<select id="knowledge-workspace-file" aria-label="Projektdatei" disabled><option value="">Keine Datei ausgewählt</option></select>
<button type="button" id="knowledge-attach-file" class="secondary-button" disabled>Datei anhängen</button>
</div>
<div class="knowledge-grid">
<article class="knowledge-card"><h3>Projektstatus</h3><p id="knowledge-workspace-state">Kein Projekt geöffnet</p></article>
<article class="knowledge-card"><h3>Dateikontext</h3><p id="knowledge-trust-note" aria-live="polite"></p></article>
</div>
</section>`;

export const section = defineSection("knowledge", markup, [
  "knowledge-open-workspace",
  "knowledge-index-workspace",
  "knowledge-workspace-file",
  "knowledge-attach-file",
  "knowledge-workspace-state",
  "knowledge-trust-note",
]);
