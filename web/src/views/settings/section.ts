import { defineSection } from "../../shell/section";

const markup = `<div class="control-toolbar section-heading"><h2>Status &amp; Einstellungen</h2><button type="button" id="settings-refresh" class="refresh-button">Aktualisieren</button></div>
<section id="notice" class="notice" aria-live="polite">Status wird geladen …</section>
<section id="overview" class="overview" aria-label="System- und Assistentenstatus"></section>
<section class="service-control-section">
<div class="service-control-heading"><p class="eyebrow">Systemd</p><h2>Lokale AI-Dienste</h2></div>
<div class="service-control-actions" role="group" aria-label="Dienstaktionen"><button type="button" id="settings-services-start" class="secondary-button">Starten</button><button type="button" id="settings-services-stop" class="secondary-button danger-button">Stoppen</button><button type="button" id="settings-services-restart" class="refresh-button">Neustarten</button></div>
<p id="settings-services-state" class="service-control-state" aria-live="polite">Dienststatus wird geladen …</p>
</section>
<section class="diagnostics-section">
<div class="section-heading"><div><p class="eyebrow">Soll-/Ist-Abgleich</p><h2>Diagnose</h2></div><span id="diagnostic-time" class="version"></span></div>
<div id="diagnostic-summary" class="diagnostic-summary loading">Diagnose wird geladen …</div>
<div id="diagnostic-actions" class="diagnostic-actions"></div>
</section>
<section class="plans-section">
<div class="section-heading"><div><p class="eyebrow">Selbstverwaltung</p><h2>Maßnahmenplan</h2></div><div class="settings-actions"><button type="button" id="generate-plan" class="secondary-button">LLM-Vorschlag</button><button type="button" id="approve-plan" class="refresh-button" disabled>Validieren &amp; freigeben</button></div></div>
<span id="plan-source" class="plan-source">Kernelplan wird geladen …</span>
<div id="plan-actions" class="plan-actions"></div>
<p id="plan-state" class="plan-state" aria-live="polite"></p>
</section>
<section class="release-section">
<div class="section-heading"><div><p class="eyebrow">Release</p><h2>Update prüfen und bauen</h2></div><button type="button" id="release-update-run" class="secondary-button">Update prüfen/installieren</button></div>
<p id="release-update-state" class="release-update-state" aria-live="polite">Noch keine Release-Prüfung ausgeführt.</p>
<pre id="release-update-output" class="release-update-output">Kein Build-Log vorhanden.</pre>
</section>
<section class="settings-section">
<div class="section-heading"><div><p class="eyebrow">Portabel und validiert</p><h2>Konfiguration</h2></div><div class="settings-actions"><button type="button" id="settings-auto-detect" class="secondary-button">Automatisch erkennen &amp; einstellen</button><button type="button" id="settings-reload" class="secondary-button">Verwerfen</button><button type="button" id="settings-save" class="refresh-button">Alle Änderungen speichern</button></div></div>
<p id="settings-state" class="service-control-state" aria-live="polite">Parameter werden geladen …</p>
<pre id="settings-hardware-result" class="settings-hardware-result">Noch keine Hardwareanalyse ausgeführt.</pre>
<div id="settings" class="settings-grid"></div>
</section>`;

export const section = defineSection("control", markup, [
  "settings-refresh",
  "notice",
  "overview",
  "settings-services-start",
  "settings-services-stop",
  "settings-services-restart",
  "settings-services-state",
  "diagnostic-time",
  "diagnostic-summary",
  "diagnostic-actions",
  "generate-plan",
  "approve-plan",
  "plan-source",
  "plan-actions",
  "plan-state",
  "release-update-run",
  "release-update-state",
  "release-update-output",
  "settings-auto-detect",
  "settings-reload",
  "settings-save",
  "settings-state",
  "settings-hardware-result",
  "settings",
]);
