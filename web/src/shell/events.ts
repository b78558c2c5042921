/** The four native events, listened to for the page's whole lifetime. */
import { listen } from "../platform/bridge";
import { setBackgroundToggle } from "./background";
import { showView } from "./navigation";
import { setNotice } from "./notice";
import { refreshAll } from "./refresh";
import { requestShutdown } from "./shutdown";

/** Registers the listeners in order without waiting; a failed registration goes unreported. */
export function listenToNativeEvents(): void {
  const quietly = (registration: Promise<unknown>) => void registration.catch(() => undefined);
  quietly(listen<null>("workstation-status-refresh", () => void refreshAll()));
  quietly(listen<boolean>("workstation-background-mode-changed", (on) => setBackgroundToggle(on === true)));
  quietly(
    listen<null>("workstation-shutdown-requested", () => {
      showView("chat");
      void requestShutdown();
    }),
  );
  quietly(listen<string>("workstation-tray-error", (text) => setNotice("error", String(text))));
}
