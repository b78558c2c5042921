import { defineSection } from "../../shell/section";

const markup = `<section class="code-review-section">
<div class="section-heading"><h2>Code-Kontrolle</h2><button type="button" id="code-review-run" class="refresh-button">Prüfen &amp; umsetzen</button></div>
<div class="code-review-toolbar">
<label class="self-development-field">Code-Modell<select id="code-write-model"><option value="">Codemodell wählen</option></select></label>
<label class="self-development-field">Kontroll-Modell<select id="code-review-model"><option value="">Kontrollmodell wählen</option></select></label>
<button type="button" id="code-review-open-project" class="secondary-button">Projekt öffnen</button>
<button type="button" id="code-review-index-project" class="secondary-button" disabled>Indexieren</button>
</div>
<div class="code-review-toolbar">
<select id="code-review-file" aria-label="Datei für Code-Kontrolle" disabled><option value="">Keine Datei ausgewählt</option></select>
<button type="button" id="code-review-attach-file" class="secondary-button" disabled>Datei laden</button>
</div>
<label class="self-development-field">Code<textarea id="code-review-source" rows="14" maxlength="20000" placeholder="Code hier einfügen oder Datei laden"></textarea></label>
<label class="self-development-field">Hinweise / Ziel der Prüfung<input type="text" id="code-review-objective" maxlength="300" placeholder="z. B. Sicherheit, Lesbarkeit, Fehler im Patch"></label>
<div class="code-review-grid">
<article class="code-review-card"><div class="code-review-card-header"><h3>Review-Hinweise</h3></div><pre id="code-review-notes" class="code-review-output">Noch keine Prüfung ausgeführt.</pre></article>
<article class="code-review-card"><div class="code-review-card-header"><h3>Überarbeitete Version</h3><button type="button" id="code-review-save-result" class="secondary-button" disabled>Speichern unter...</button></div><pre id="code-review-result" class="code-review-output">Noch kein Ergebnis vorhanden.</pre></article>
</div>
</section>`;

export const section = defineSection("code-review", markup, [
  "code-review-run",
  "code-write-model",
  "code-review-model",
  "code-review-open-project",
  "code-review-index-project",
  "code-review-file",
  "code-review-attach-file",
  "code-review-source",
  "code-review-objective",
  "code-review-notes",
  "code-review-save-result",
  "code-review-result",
]);
