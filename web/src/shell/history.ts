/**
 * The page's short history of resource samples, oldest first, drawn by the
 * inspector as three sparklines. Bounded: the newest sample pushes the
 * oldest out once the capacity is reached.
 */
import type { SystemMetrics } from "../api";

export type ResourceKind = "cpu" | "gpu" | "ram";

export interface ResourceSample {
  cpu: number | null;
  gpu: number | null;
  ram: number;
}

export const RESOURCE_HISTORY_CAPACITY = 30;

export class ResourceHistory {
  readonly capacity: number;
  private readonly samples: ResourceSample[] = [];

  constructor(capacity: number = RESOURCE_HISTORY_CAPACITY) {
    if (!Number.isInteger(capacity) || capacity < 2) {
      throw new Error("Resource history limit must be at least 2.");
    }
    this.capacity = capacity;
  }

  add(metrics: SystemMetrics): void {
    this.samples.push({
      cpu: metrics.cpu_usage_percent,
      gpu: metrics.gpu_usage_percent,
      ram: metrics.ram_usage_percent,
    });
    if (this.samples.length > this.capacity) {
      this.samples.splice(0, this.samples.length - this.capacity);
    }
  }

  values(kind: ResourceKind): (number | null)[] {
    return this.samples.map((sample) => sample[kind]);
  }

  get size(): number {
    return this.samples.length;
  }
}
