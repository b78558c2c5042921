/**
 * A small declarative layer for checking JSON answers of the local API.
 *
 * A schema reads a parsed JSON value and yields the accepted value or
 * `refused`. Records list their members; every listed member must be present
 * (a member that may hold null must still be there). Unlisted members are
 * dropped unless the record is kept whole, because some records go back to
 * the service exactly as received.
 */
import { MessageFailure } from "./failure";

export const refused: unique symbol = Symbol("refused");
export type Refused = typeof refused;

export interface Schema<T> {
  read(value: unknown): T | Refused;
}

export type Infer<S> = S extends Schema<infer T> ? T : never;

export type JsonRecord = Record<string, unknown>;

/** A JSON object; a JSON array or null is never a record. */
export function isRecord(value: unknown): value is JsonRecord {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function kind<T>(test: (value: unknown) => value is T): Schema<T> {
  return { read: (value) => (test(value) ? value : refused) };
}

export const text = kind((v): v is string => typeof v === "string");
export const nonEmptyText = kind((v): v is string => typeof v === "string" && v.length > 0);
/** A text that still holds a character once white space is cut from both ends. */
export const nonBlankText = kind((v): v is string => typeof v === "string" && v.trim().length > 0);
export const boolean = kind((v): v is boolean => typeof v === "boolean");
export const number = kind((v): v is number => typeof v === "number");
/** A number without a fractional part; 3.0 is the integer 3. */
export const integer = kind((v): v is number => Number.isInteger(v));
/** An integer of magnitude at most 2^53 - 1. */
export const safeInteger = kind((v): v is number => Number.isSafeInteger(v));

/** One of the given fixed values, compared exactly. */
export function literal<const L extends string | number>(...values: readonly L[]): Schema<L> {
  return kind((v): v is L => values.some((allowed) => allowed === v));
}

export function nullable<T>(schema: Schema<T>): Schema<T | null> {
  return { read: (value) => (value === null ? null : schema.read(value)) };
}

/**
 * A JSON array whose every element, in order, passes `element`. While the
 * elements are accepted as received, so is the array: a long history is not
 * held twice.
 */
export function listOf<T>(element: Schema<T>): Schema<T[]> {
  return {
    read(value) {
      if (!Array.isArray(value)) return refused;
      const items = value as unknown[];
      let out: T[] | null = null;
      for (let index = 0; index < items.length; index += 1) {
        const item = items[index];
        const read = element.read(item);
        if (read === refused) return refused;
        if (out === null && read !== item) out = items.slice(0, index) as T[];
        out?.push(read);
      }
      return out ?? (items as T[]);
    },
  };
}

/** The first of the schemas that accepts the value decides. */
export function anyOf<S extends readonly Schema<unknown>[]>(...schemas: S): Schema<Infer<S[number]>> {
  return {
    read(value) {
      for (const schema of schemas) {
        const read = schema.read(value);
        if (read !== refused) return read as Infer<S[number]>;
      }
      return refused;
    },
  };
}

/** A value of `schema` that also meets `rule`. */
export function where<T>(schema: Schema<T>, rule: (value: T) => boolean): Schema<T> {
  return {
    read(value) {
      const read = schema.read(value);
      return read !== refused && rule(read) ? read : refused;
    },
  };
}

/** Turns an accepted value into another one (a trimmed text, a fixed value). */
export function mapped<T, U>(schema: Schema<T>, map: (value: T) => U): Schema<U> {
  return {
    read(value) {
      const read = schema.read(value);
      return read === refused ? refused : map(read);
    },
  };
}

export type Shape = Readonly<Record<string, Schema<unknown>>>;
export type RecordOf<S extends Shape> = { [K in keyof S]: Infer<S[K]> };
export type WholeRecordOf<S extends Shape> = RecordOf<S> & { [extra: string]: unknown };

function readMembers<S extends Shape>(shape: S, value: unknown): RecordOf<S> | Refused {
  if (!isRecord(value)) return refused;
  const out: JsonRecord = {};
  for (const key of Object.keys(shape)) {
    if (!Object.hasOwn(value, key)) return refused;
    const read = (shape[key] as Schema<unknown>).read(value[key]);
    if (read === refused) return refused;
    out[key] = read;
  }
  return out as RecordOf<S>;
}

/** A record holding exactly the listed members, checked in the listed order. */
export function recordOf<S extends Shape>(shape: S): Schema<RecordOf<S>> {
  return { read: (value) => readMembers(shape, value) };
}

/**
 * A record checked like `recordOf` but kept with every member as received:
 * the received record itself while every member is accepted unchanged, so a
 * long history of such records is checked where it lies.
 */
export function wholeRecordOf<S extends Shape>(shape: S): Schema<WholeRecordOf<S>> {
  const members = Object.entries(shape) as [string, Schema<unknown>][];
  return {
    read(value) {
      if (!isRecord(value)) return refused;
      let changed: JsonRecord | null = null;
      for (const [key, schema] of members) {
        if (!Object.hasOwn(value, key)) return refused;
        const item = value[key];
        const read = schema.read(item);
        if (read === refused) return refused;
        if (read !== item) (changed ??= { ...value })[key] = read;
      }
      return (changed ?? value) as WholeRecordOf<S>;
    },
  };
}

/** Reads `value` with `schema`, or fails with the record's message. */
export function accept<T>(schema: Schema<T>, value: unknown, message: string): T {
  const read = schema.read(value);
  if (read === refused) throw new MessageFailure(message);
  return read;
}
