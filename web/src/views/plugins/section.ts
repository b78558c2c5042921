import { defineSection } from "../../shell/section";

const markup = `<section class="plugins-section">
<div class="section-heading"><h2>Plugins</h2><button type="button" id="plugins-refresh" class="secondary-button">Neu laden</button></div>
<div class="plugins-toolbar">
<label class="plugins-filter">Suche<input type="search" id="plugins-search" maxlength="120" placeholder="Name, Beschreibung oder Zustand"></label>
<label class="plugins-filter">Status<select id="plugins-status-filter"><option value="all">Alle</option><option value="active">Nur aktiv</option><option value="inactive">Nur inaktiv</option></select></label>
<label class="plugins-filter">Freigabe<select id="plugins-confirmation-filter"><option value="all">Alle</option><option value="confirmed">Freigabepflichtig</option><option value="free">Ohne Freigabe</option></select></label>
</div>
<p class="plugins-intro">Die Registry wird lokal aus dem Plugin-Ordner gelesen. Aktivierung ändert zunächst den Status; ein Neustart ist nur für spätere dynamische UI-Loader relevant.</p>
<p id="plugins-state" class="plugins-state" aria-live="polite">Plugins wurden noch nicht geladen.</p>
<div id="plugins-list" class="plugins-list"></div>
<section class="plugins-ui-section"><h3>Deklarative Plugin-Oberflächen</h3><div id="plugin-ui-panels" class="plugins-list"></div></section>
</section>`;

export const section = defineSection("plugins", markup, [
  "plugins-refresh",
  "plugins-search",
  "plugins-status-filter",
  "plugins-confirmation-filter",
  "plugins-state",
  "plugins-list",
  "plugin-ui-panels",
]);
