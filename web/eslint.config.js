// The page's linter: the recommended rules of ESLint and typescript-eslint
// (those that need no type information). Run by scripts/check-format.sh.
import js from "@eslint/js";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["node_modules/", "dist/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: "module",
    },
    rules: {
      // A parameter that an implementation to come will read is named with a
      // leading underscore until then (the chat's rendering hooks).
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
);
