/**
 * The agents view's part of the page template: the heading with its two
 * actions, the state line, the (hidden) agent editor and the card list.
 */
import { defineSection } from "../../shell/section";

const markup = `
<section class="agents-section">
  <div class="section-heading">
    <div>
      <p class="eyebrow">Rollen &amp; Berechtigungen</p>
      <h2>Agenten</h2>
    </div>
    <div class="agent-heading-actions">
      <button id="agents-new" class="refresh-button" type="button">Agent hinzufügen</button>
      <button id="agents-refresh" class="secondary-button" type="button">Neu laden</button>
    </div>
  </div>
  <p id="agents-state" class="agents-state" aria-live="polite">Agenten wurden noch nicht geladen.</p>
  <form id="agent-editor" class="agent-editor" hidden>
    <div class="agent-editor-grid">
      <label>Name
        <input id="agent-editor-name" type="text" required minlength="2" maxlength="32" pattern="[A-Za-z][A-Za-z0-9_\\-]*" autocomplete="off" spellcheck="false" />
      </label>
      <label>Rolle
        <input id="agent-editor-role" type="text" required maxlength="80" autocomplete="off" />
      </label>
      <label class="agent-editor-description">Beschreibung
        <textarea id="agent-editor-description" rows="2" required maxlength="500"></textarea>
      </label>
    </div>
    <fieldset>
      <legend>Erlaubte Werkzeuge</legend>
      <div id="agent-editor-tools" class="agent-editor-tools"></div>
    </fieldset>
    <label><input id="agent-editor-approval" type="checkbox" checked /> Explizite Freigabe vor Ausführung erforderlich</label>
    <div class="agent-editor-actions">
      <button id="agent-editor-save" class="refresh-button" type="submit">Speichern</button>
      <button id="agent-editor-cancel" class="secondary-button" type="button">Abbrechen</button>
    </div>
  </form>
  <div id="agents-list" class="agents-list"></div>
</section>
`;

export const section = defineSection("agents", markup, [
  "agents-new",
  "agents-refresh",
  "agents-state",
  "agent-editor",
  "agent-editor-name",
  "agent-editor-role",
  "agent-editor-description",
  "agent-editor-tools",
  "agent-editor-approval",
  "agent-editor-save",
  "agent-editor-cancel",
  "agents-list",
]);
