/**
 * Records of the local API with their acceptance rules. The status report of
 * the local API: the runtime, the system metrics and the models.
 */
import { accept, boolean, listOf, nullable, number, recordOf, text, type Schema } from "../schema";

export interface RuntimeStatus {
  installed: boolean;
  active_model: string;
  llama_running: boolean;
  api_running: boolean;
  total_tokens: number;
}

export interface SystemMetrics {
  cpu_usage_percent: number | null;
  gpu_usage_percent: number | null;
  ram_used_bytes: number;
  ram_total_bytes: number;
  ram_usage_percent: number;
}

export interface ModelEntry {
  name: string;
  role: string;
  file: string;
  server_id: string;
  found: boolean;
  size_bytes: number | null;
  default: boolean;
  configured: boolean;
}

export interface StatusReport {
  project: string;
  version: string;
  runtime: RuntimeStatus;
  system_metrics: SystemMetrics;
  models: ModelEntry[];
}

const runtimeStatus: Schema<RuntimeStatus> = recordOf({
  installed: boolean,
  active_model: text,
  llama_running: boolean,
  api_running: boolean,
  total_tokens: number,
});

const systemMetrics: Schema<SystemMetrics> = recordOf({
  cpu_usage_percent: nullable(number),
  gpu_usage_percent: nullable(number),
  ram_used_bytes: number,
  ram_total_bytes: number,
  ram_usage_percent: number,
});

const modelEntry: Schema<ModelEntry> = recordOf({
  name: text,
  role: text,
  file: text,
  server_id: text,
  found: boolean,
  size_bytes: nullable(number),
  default: boolean,
  configured: boolean,
});

const statusReport: Schema<StatusReport> = recordOf({
  project: text,
  version: text,
  runtime: runtimeStatus,
  system_metrics: systemMetrics,
  models: listOf(modelEntry),
});

export function acceptStatusReport(value: unknown): StatusReport {
  return accept(statusReport, value, "Die API hat ungültige Statusdaten geliefert.");
}
