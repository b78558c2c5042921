// Reads the GVariant text that `gdbus call` prints. Tuples and arrays become
// arrays, dictionaries objects, variants their value; type annotations
// ("uint32 3", "@av []") are dropped.
const TYPE_WORDS = new Set([
  "boolean", "byte", "int16", "uint16", "int32", "uint32", "int64", "uint64",
  "handle", "double", "string", "objectpath", "signature",
]);

export function parseGVariant(text) {
  let at = 0;
  const fail = (why) => {
    throw new Error(`GVariant text, offset ${at}: ${why}: ${text.slice(at, at + 40)}`);
  };
  const skip = () => {
    while (at < text.length && /\s/.test(text[at])) at += 1;
  };
  const eat = (ch) => {
    skip();
    if (text[at] !== ch) fail(`expected ${ch}`);
    at += 1;
  };
  const sequence = (close) => {
    const items = [];
    skip();
    while (text[at] !== close) {
      items.push(value());
      skip();
      if (text[at] === ",") at += 1;
      else if (text[at] !== close) fail(`expected , or ${close}`);
      skip();
    }
    at += 1;
    return items;
  };
  const string = () => {
    const quoteChar = text[at];
    at += 1;
    let out = "";
    while (text[at] !== quoteChar) {
      if (at >= text.length) fail("unterminated string");
      if (text[at] === "\\") {
        const next = text[at + 1];
        const simple = { n: "\n", t: "\t", r: "\r", b: "\b", f: "\f", v: "\v", a: "\x07" };
        if (next === "u" || next === "U") {
          const digits = next === "u" ? 4 : 8;
          out += String.fromCodePoint(parseInt(text.slice(at + 2, at + 2 + digits), 16));
          at += 2 + digits;
        } else {
          out += simple[next] ?? next;
          at += 2;
        }
      } else {
        out += text[at];
        at += 1;
      }
    }
    at += 1;
    return out;
  };
  const value = () => {
    skip();
    const ch = text[at];
    if (ch === "(") {
      at += 1;
      return sequence(")");
    }
    if (ch === "[") {
      at += 1;
      return sequence("]");
    }
    if (ch === "<") {
      at += 1;
      const inner = value();
      eat(">");
      return inner;
    }
    if (ch === "{") {
      at += 1;
      const dict = {};
      skip();
      while (text[at] !== "}") {
        const key = value();
        eat(":");
        dict[key] = value();
        skip();
        if (text[at] === ",") at += 1;
        skip();
      }
      at += 1;
      return dict;
    }
    if (ch === "'" || ch === '"') return string();
    if (ch === "@") {
      // "@av []": a type for an empty container; the type ends at the blank.
      while (at < text.length && !/\s/.test(text[at])) at += 1;
      return value();
    }
    const word = /^[A-Za-z_][A-Za-z0-9_]*/.exec(text.slice(at));
    if (word) {
      at += word[0].length;
      if (word[0] === "true") return true;
      if (word[0] === "false") return false;
      if (word[0] === "nothing") return null;
      if (TYPE_WORDS.has(word[0])) return value();
      fail(`unknown word ${word[0]}`);
    }
    const number = /^[-+]?(0x[0-9a-fA-F]+|[0-9.]+(e[-+]?[0-9]+)?)/.exec(text.slice(at));
    if (number) {
      at += number[0].length;
      return Number(number[0]);
    }
    return fail("unexpected text");
  };
  const result = value();
  skip();
  if (at !== text.length) fail("trailing text");
  return result;
}
