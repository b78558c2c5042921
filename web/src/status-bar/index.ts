/**
 * The status bar and the sidebar's system indicator, both written from each
 * status read. Each call rebuilds its output from the page state.
 */
import type { StatusReport } from "../api";
import { setClass, setText } from "../shell/dom";
import { element } from "../shell/elements";
import { formatMemoryPair, formatPercent, formatTokenTotal, okOrFail, oneDecimal } from "../shell/formats";
import type { Peers } from "../shell/peers";
import { state } from "../shell/state";
import "./status-bar.css";

function renderSystemIndicator(report: StatusReport | null): void {
  const ready = report !== null && report.runtime.api_running && report.runtime.llama_running;
  setClass(element("sidebar-kernel-dot"), ready ? "system-dot online" : "system-dot offline");
  setText(element("sidebar-system-label"), ready ? "Alle Systeme betriebsbereit" : "Dienststatus prüfen");
  setText(
    element("sidebar-system-detail"),
    report
      ? `FastAPI ${okOrFail(report.runtime.api_running)} · llama.cpp ${okOrFail(report.runtime.llama_running)}`
      : "FastAPI n/a · llama.cpp n/a",
  );
}

export function renderFooterAgent(): void {
  setText(element("footer-agent"), state.selectedAgentName ? `Agent ${state.selectedAgentName}` : "Agent n/a");
}

function serviceField(id: string, name: string, running: boolean): void {
  const field = element(id);
  setClass(field, running ? "footer-status ok" : "footer-status fail");
  setText(field, `${name} ${okOrFail(running)}`);
}

function servicesState(className: string, text: string): void {
  const line = element("settings-services-state");
  setClass(line, className);
  setText(line, text);
}

export function renderStatusBar(report: StatusReport | null): void {
  renderSystemIndicator(report);
  if (report === null) {
    setText(element("footer-cpu"), "CPU n/a");
    setText(element("footer-gpu"), "GPU n/a");
    setText(element("footer-ram"), "RAM n/a");
    setText(element("footer-model"), "Modell n/a");
    renderFooterAgent();
    serviceField("footer-fastapi", "FastAPI", false);
    serviceField("footer-llama", "llama.cpp", false);
    setText(element("footer-tokens"), "Token Gesamt 0");
    // The services' line is only ever rewritten from a status read: it keeps a service action's outcome.
    return;
  }
  const metrics = report.system_metrics;
  const runtime = report.runtime;
  setText(element("footer-cpu"), `CPU ${formatPercent(metrics.cpu_usage_percent)}`);
  setText(element("footer-gpu"), `GPU ${formatPercent(metrics.gpu_usage_percent)}`);
  setText(
    element("footer-ram"),
    `RAM ${oneDecimal(metrics.ram_usage_percent)}% (${formatMemoryPair(metrics.ram_used_bytes, metrics.ram_total_bytes)})`,
  );
  setText(element("footer-model"), `Modell ${runtime.active_model || "auto"}`);
  renderFooterAgent();
  serviceField("footer-fastapi", "FastAPI", runtime.api_running);
  serviceField("footer-llama", "llama.cpp", runtime.llama_running);
  setText(element("footer-tokens"), `Token Gesamt ${formatTokenTotal(runtime.total_tokens)}`);
  if (runtime.llama_running) {
    servicesState("service-control-state success", "FastAPI und llama.cpp sind erreichbar.");
  } else {
    servicesState(
      "service-control-state error",
      "FastAPI ist erreichbar, llama.cpp jedoch nicht. Details stehen in Diagnose und systemd-Journal.",
    );
  }
}

/** The slots the status bar fills. */
export const statusBarOffers: Partial<Peers> = {
  renderStatusBar,
  renderFooterAgent,
};
