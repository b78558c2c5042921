import { defineSection } from "../../shell/section";

const markup = `<section class="terminal-section">
<div class="section-heading"><h2>Terminal</h2><label class="root-mode-toggle"><input type="checkbox" id="terminal-root-mode"><span>Root-Modus</span></label></div>
<button type="button" id="terminal-directory" class="secondary-button">Arbeitsverzeichnis wählen</button>
<p id="terminal-working-directory" class="terminal-directory">Kein Projekt ausgewählt</p>
<form id="terminal-form" class="terminal-form">
<input type="text" id="terminal-command" autocomplete="off" spellcheck="false" placeholder="z. B. git status --short" required>
<button type="submit" id="terminal-execute" class="refresh-button">Ausführen</button>
</form>
<p class="terminal-policy">Standardmodus: Diagnose, Git/Cargo/npm und lokale .sh/.py-Skripte im Projekt. Vantrel-Dienstaktionen nutzen automatisch Bestätigung und Polkit. Root-Modus bleibt für sonstige kontrollierte Systemarbeiten.</p>
<p id="terminal-state" class="terminal-state" aria-live="polite"></p>
<pre id="terminal-output" class="terminal-output">Noch kein Befehl ausgeführt.</pre>
</section>`;

export const section = defineSection("terminal", markup, [
  "terminal-root-mode",
  "terminal-directory",
  "terminal-working-directory",
  "terminal-form",
  "terminal-command",
  "terminal-execute",
  "terminal-state",
  "terminal-output",
]);
