import { defineSection } from "../../shell/section";

const markup = `<section class="automation-section">
<div class="section-heading"><h2>Dienstverwaltung</h2><button type="button" id="automation-refresh" class="secondary-button">Neu laden</button></div>
<p id="automation-state" class="automation-state" aria-live="polite">Dienstverwaltung wurde noch nicht geladen.</p>
<div id="automation-list" class="automation-groups"></div>
<div id="automation-result" class="automation-result" aria-live="polite"><p>Noch keine Aktion ausgeführt.</p></div>
</section>`;

export const section = defineSection("automation", markup, [
  "automation-refresh",
  "automation-state",
  "automation-list",
  "automation-result",
]);
