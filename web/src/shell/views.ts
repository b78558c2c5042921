/** The eleven views: navigation order, labels, titles and subtitles. */

export type ViewKey =
  | "chat"
  | "agents"
  | "models-page"
  | "knowledge"
  | "tools"
  | "automation"
  | "self-development"
  | "plugins"
  | "code-review"
  | "terminal"
  | "control";

export interface ViewInfo {
  key: ViewKey;
  label: string;
  title: string;
  subtitle: string;
}

/** In the navigation's order. */
export const VIEWS: readonly ViewInfo[] = [
  { key: "chat", label: "Chat", title: "Chat", subtitle: "Dein lokaler AI-Arbeitsbereich" },
  { key: "agents", label: "Agenten", title: "Agenten", subtitle: "Lokale Rollen, Berechtigungen und Werkzeuge" },
  { key: "models-page", label: "Modelle", title: "Modelle", subtitle: "Lokale GGUF-Modelle und Runtime" },
  {
    key: "knowledge",
    label: "RAG / Wissen",
    title: "RAG / Wissen",
    subtitle: "Projektkontext, Index und verifizierte Dateien",
  },
  { key: "tools", label: "Tools", title: "Tools", subtitle: "Werkzeugrechte des aktiven Agenten" },
  { key: "automation", label: "Workflows", title: "Workflows", subtitle: "Dienstverwaltung und kontrollierte Abläufe" },
  {
    key: "self-development",
    label: "Selbstentwicklung",
    title: "Selbstentwicklung",
    subtitle: "Lokale Forge, Logs und Checkpoints",
  },
  { key: "plugins", label: "Plugins", title: "Plugins", subtitle: "Registry, Aktivierung und deklarative UI" },
  {
    key: "code-review",
    label: "Code-Kontrolle",
    title: "Code-Kontrolle",
    subtitle: "Review, Korrektur und Speichern unter",
  },
  { key: "terminal", label: "Terminal", title: "Terminal", subtitle: "Kontrollierte lokale Befehle" },
  {
    key: "control",
    label: "Einstellungen",
    title: "Einstellungen",
    subtitle: "Status, Diagnose, Release und Konfiguration",
  },
];

/** The order of the view sections in the template: settings sixth. */
export const TEMPLATE_ORDER: readonly ViewKey[] = [
  "chat",
  "agents",
  "models-page",
  "knowledge",
  "tools",
  "control",
  "automation",
  "self-development",
  "plugins",
  "code-review",
  "terminal",
];

const FALLBACK = { title: "Vantrel Workstation", subtitle: "Lokale Workstation" };

/** Title and subtitle of a key; any key outside the table gets the fallback. */
export function viewHeading(key: string): { title: string; subtitle: string } {
  const view = VIEWS.find((entry) => entry.key === key);
  return view ? { title: view.title, subtitle: view.subtitle } : FALLBACK;
}
