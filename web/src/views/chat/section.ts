/**
 * The chat view's part of the page template: the agent and model choice, the
 * workspace bar, the message list, the composer, the context card and the
 * footer. The workspace bar's controls and the two quick actions sit here
 * but are driven by the workspace module.
 */
import { defineSection } from "../../shell/section";

const ICON =
  'viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"';

const PLUS_ICON = `<svg ${ICON}><path d="M12 5v14M5 12h14"/></svg>`;
const TERMINAL_ICON = `<svg ${ICON}><rect x="3" y="4" width="18" height="16" rx="1"/><path d="M7 9l3 3-3 3M12 15h5"/></svg>`;
const FOLDER_ICON = `<svg ${ICON}><path d="M3 7a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z"/></svg>`;

const markup = `
<section class="chat-section">
  <div class="section-heading chat-heading">
    <div class="chat-actions">
      <label class="chat-selector">Agent
        <select id="chat-agent" aria-label="Chat-Agent"><option value="">Agenten werden geladen</option></select>
      </label>
      <button id="chat-authorize-agent" class="secondary-button" type="button" disabled>Freigeben</button>
      <label class="chat-selector">Modell
        <select id="chat-model" aria-label="Chatmodell"><option value="">Automatische Modellwahl</option></select>
      </label>
      <button id="clear-chat" class="secondary-button" type="button">Leeren</button>
    </div>
  </div>
</section>
<div class="chat-dashboard">
  <section class="chat-main-panel">
    <div class="workspace-bar chat-workspace-bar">
      <button id="open-workspace" class="secondary-button" type="button">Projekt öffnen</button>
      <button id="index-workspace" class="secondary-button" type="button" disabled>Projekt indexieren</button>
      <select id="workspace-file" aria-label="Projektdatei" disabled><option value="">Keine Datei ausgewählt</option></select>
      <button id="attach-file" class="secondary-button" type="button" disabled>Datei anhängen</button>
      <span id="workspace-state">Kein Projekt geöffnet</span>
    </div>
    <p id="workspace-trust-note" class="workspace-trust-note" aria-live="polite"></p>
    <div id="chat-messages" class="chat-messages" aria-live="polite">
      <p class="chat-empty">Noch keine Nachrichten. Alles bleibt lokal.</p>
    </div>
    <p id="chat-state" class="chat-state"></p>
    <form id="chat-form" class="chat-form">
      <div class="chat-composer">
        <div class="chat-quick-actions" role="group" aria-label="Schnellaktionen">
          <button id="chat-attach-quick" class="icon-button" type="button" aria-label="Datei anhängen" title="Datei anhängen">${PLUS_ICON}</button>
          <button id="chat-send-terminal" class="icon-button" type="button" aria-label="Nach Terminal übergeben" title="Auswahl oder Eingabe an das Terminal übergeben">${TERMINAL_ICON}</button>
        </div>
        <textarea id="chat-input" rows="4" maxlength="12000" required placeholder="Nachricht an die lokale AI …"></textarea>
        <div class="chat-submit-row">
          <span>Enter sendet · Shift+Enter: neue Zeile</span>
          <div>
            <button id="chat-workspace-folder" class="secondary-button icon-button-inline" type="button" aria-label="Projektordner wählen" title="Projektordner wählen">${FOLDER_ICON}</button>
            <button id="stop-chat" class="secondary-button" type="button" disabled>Stoppen</button>
            <button id="send-chat" class="refresh-button" type="submit">Senden</button>
          </div>
        </div>
      </div>
    </form>
    <details id="chat-context-card" class="chat-context-card">
      <summary class="chat-context-summary">
        <span><span class="eyebrow">Kontext</span> <strong>Erweiterungen und Quellen</strong></span>
        <span class="chat-context-badge">lokal</span>
      </summary>
      <div class="chat-context-body">
        <label class="context-toggle"><input id="include-self-workspace" type="checkbox" /> Self-Workspace im Chat verwenden</label>
        <label class="context-field">Web-Suche je Zeile
          <textarea id="web-query-input" rows="2" maxlength="2000" placeholder="z. B. vantrel-workstation security policy"></textarea>
        </label>
        <label class="context-field">Web-URLs je Zeile
          <textarea id="web-url-input" rows="2" maxlength="4000" placeholder="https://docs.example.org/handbuch"></textarea>
        </label>
        <p class="context-note">Web-Inhalte werden nur als untrusted Referenz eingebunden. Ausfuehrbare Downloads bleiben gesperrt und werden nur nach Pruefung verwendet.</p>
      </div>
    </details>
    <div id="chat-footer" class="chat-footer" aria-live="polite">
      <span id="chat-footer-project">Projekt: kein Projekt geöffnet</span>
      <span id="chat-footer-tokens">Kontext/Tokens: noch keine Antwort</span>
    </div>
  </section>
</div>
`;

export const section = defineSection("chat", markup, [
  "chat-agent",
  "chat-authorize-agent",
  "chat-model",
  "clear-chat",
  "open-workspace",
  "index-workspace",
  "workspace-file",
  "attach-file",
  "workspace-state",
  "workspace-trust-note",
  "chat-messages",
  "chat-state",
  "chat-form",
  "chat-attach-quick",
  "chat-send-terminal",
  "chat-input",
  "chat-workspace-folder",
  "stop-chat",
  "send-chat",
  "chat-context-card",
  "include-self-workspace",
  "web-query-input",
  "web-url-input",
  "chat-footer",
  "chat-footer-project",
  "chat-footer-tokens",
]);
