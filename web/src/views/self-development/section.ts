import { defineSection } from "../../shell/section";

const IDEAS_PLACEHOLDER = "1. Plugins&#10;2. Komfort-Funktionen&#10;3. Sicherheit&#10;4. Ideen aus dem Internet";

const markup = `<section class="self-development-section">
<div class="section-heading"><div><p class="eyebrow">Selbstentwicklung</p><h2>Selbstentwicklung</h2></div><div class="self-development-actions"><button type="button" id="self-dev-refresh" class="secondary-button">Neu laden</button><button type="button" id="self-dev-start" class="refresh-button">Start</button><button type="button" id="self-dev-stop" class="secondary-button">Stop</button></div></div>
<div class="self-development-toolbar">
<label class="self-development-field">Codemodell<select id="self-dev-code-model"><option value="">Codemodell wählen</option></select></label>
<label class="self-development-field">Kontrollmodell<select id="self-dev-review-model"><option value="">Kontrollmodell wählen</option></select></label>
<div class="self-development-project-root"><button type="button" id="self-dev-project-root" class="secondary-button">Projekt-Ordner wählen</button><span id="self-dev-project-root-label" class="self-development-note">Kein Projektordner gewählt.</span></div>
</div>
<label class="self-development-field self-development-field-main">Ideen, Aufgaben, Kontext<textarea id="self-dev-ideas" rows="8" maxlength="4000" placeholder="${IDEAS_PLACEHOLDER}"></textarea></label>
<p id="self-dev-state" class="self-development-state">Selbstentwicklung wird geladen …</p>
</section>
<section class="self-development-section activity-console" aria-label="Live Activity Log">
<div class="activity-console-header"><div><p class="eyebrow">Live</p><h3>Activity Log</h3></div><span id="self-dev-activity-job" class="activity-job">Kein aktiver Job</span></div>
<div class="activity-progress" aria-live="polite"><div><span id="self-dev-activity-plugin">Plugin: -</span><span id="self-dev-activity-progress-text">0 / 0 Schritte</span></div><progress id="self-dev-activity-progress" value="0" max="1"></progress></div>
<dl class="activity-current">
<div><dt>Agent</dt><dd id="self-dev-activity-agent">-</dd></div>
<div><dt>Rolle</dt><dd id="self-dev-activity-role">-</dd></div>
<div><dt>Aktuelle Datei</dt><dd id="self-dev-activity-file">-</dd></div>
<div><dt>Internetquelle</dt><dd id="self-dev-activity-url">-</dd></div>
<div><dt>Aufgabe</dt><dd id="self-dev-activity-task">-</dd></div>
<div><dt>Nächster Schritt</dt><dd id="self-dev-activity-next">-</dd></div>
</dl>
<div id="self-dev-activity-events" class="activity-events"></div>
</section>`;

export const section = defineSection("self-development", markup, [
  "self-dev-refresh",
  "self-dev-start",
  "self-dev-stop",
  "self-dev-code-model",
  "self-dev-review-model",
  "self-dev-project-root",
  "self-dev-project-root-label",
  "self-dev-ideas",
  "self-dev-state",
  "self-dev-activity-job",
  "self-dev-activity-plugin",
  "self-dev-activity-progress-text",
  "self-dev-activity-progress",
  "self-dev-activity-agent",
  "self-dev-activity-role",
  "self-dev-activity-file",
  "self-dev-activity-url",
  "self-dev-activity-task",
  "self-dev-activity-next",
  "self-dev-activity-events",
]);
