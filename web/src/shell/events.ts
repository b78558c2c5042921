/** The four native events, listened to for the page's whole lifetime. */
import { NativeEvent, listenNative } from "../platform/native";
import { setBackgroundToggle } from "./background";
import { showView } from "./navigation";
import { setNotice } from "./notice";
import { refreshAll } from "./refresh";
import { requestShutdown } from "./shutdown";

/** Registers the listeners in order without waiting; a failed registration goes unreported. */
export function listenToNativeEvents(): void {
  const quietly = (registration: Promise<unknown>) => void registration.catch(() => undefined);
  quietly(listenNative(NativeEvent.statusRefresh, () => void refreshAll()));
  quietly(listenNative(NativeEvent.backgroundModeChanged, (on) => setBackgroundToggle(on === true)));
  quietly(
    listenNative(NativeEvent.shutdownRequested, () => {
      showView("chat");
      void requestShutdown();
    }),
  );
  quietly(listenNative(NativeEvent.trayError, (text) => setNotice("error", String(text))));
}
