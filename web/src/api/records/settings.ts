/**
 * Records of the local API with their acceptance rules. The settings catalog
 * and the hardware profile.
 */
import { MessageFailure } from "../failure";
import {
  accept,
  anyOf,
  boolean,
  integer,
  isRecord,
  listOf,
  literal,
  nullable,
  number,
  recordOf,
  refused,
  text,
  type Schema,
} from "../schema";

export type SettingValueType = "string" | "integer" | "number" | "boolean" | "string_list" | "integer_list";
export type RestartScope = "none" | "api" | "stack" | "install";
export type SettingValue = string | number | boolean | string[] | number[];

export interface SettingParameter {
  key: string;
  group: string;
  name: string;
  value_type: SettingValueType;
  restart_scope: RestartScope;
  options: string[];
  value: SettingValue;
}

export interface SettingsCatalog {
  settings: SettingParameter[];
  protected_groups: string[];
}

const settingValue: Schema<SettingValue> = anyOf(text, number, boolean, listOf(text), listOf(integer));

const settingParameter: Schema<SettingParameter> = recordOf({
  key: text,
  group: text,
  name: text,
  value_type: literal("string", "integer", "number", "boolean", "string_list", "integer_list"),
  restart_scope: literal("none", "api", "stack", "install"),
  options: listOf(text),
  value: settingValue,
});

export function acceptSettingsCatalog(value: unknown): SettingsCatalog {
  if (!isRecord(value) || !Array.isArray(value.settings) || listOf(text).read(value.protected_groups) === refused) {
    throw new MessageFailure("Die API hat keinen gueltigen Einstellungskatalog geliefert.");
  }
  const settings = value.settings.map((entry) =>
    accept(settingParameter, entry, "Die API hat einen ungueltigen Einstellungsparameter geliefert."),
  );
  return { settings, protected_groups: [...(value.protected_groups as string[])] };
}

export type HardwareRecommendationValue = string | number | boolean;

export interface HardwareRecommendation {
  key: string;
  value: HardwareRecommendationValue;
  reason: string;
}

export interface HardwareProfile {
  cpu_model: string;
  logical_threads: number;
  ram_total_bytes: number;
  gpu_name: string | null;
  gpu_type: string | null;
  compute_backend: string;
  applied: boolean;
  recommendations: HardwareRecommendation[];
}

const hardwareHead = recordOf({
  cpu_model: text,
  logical_threads: number,
  ram_total_bytes: number,
  gpu_name: nullable(text),
  gpu_type: nullable(text),
  compute_backend: text,
  applied: boolean,
});

const hardwareRecommendation: Schema<HardwareRecommendation> = recordOf({
  key: text,
  value: anyOf(text, number, boolean),
  reason: text,
});

export function acceptHardwareProfile(value: unknown): HardwareProfile {
  const head = hardwareHead.read(value);
  const list = isRecord(value) ? value.recommendations : undefined;
  if (head === refused || !Array.isArray(list)) {
    throw new MessageFailure("Die API hat kein gueltiges Hardwareprofil geliefert.");
  }
  const recommendations = list.map((entry) =>
    accept(hardwareRecommendation, entry, "Die API hat eine ungueltige Hardwareempfehlung geliefert."),
  );
  return { ...head, recommendations };
}
