/**
 * The page's layers, whose imports only point down:
 *   platform/ (the bridge) -> api/ -> shell/ -> inspector/, status-bar/ and views/* -> main.ts (the composition root).
 * Calls between the inspector, the status bar and the views, and from the
 * shell up to them, go through shell/peers.ts, which the root connects.
 */
const ROOT = "^src/main\\.ts$";

/** For each part, what it must not import, and why. */
const IMPORT_DIRECTIONS = [
  {
    part: "platform",
    forbidden: `^src/(api|shell|inspector|status-bar|views)/|${ROOT}`,
    why: "the bridge sits below everything",
  },
  {
    part: "api",
    forbidden: `^src/(shell|inspector|status-bar|views)/|${ROOT}`,
    why: "the client sits below the shell",
  },
  {
    part: "shell",
    forbidden: `^src/(inspector|status-bar|views)/|${ROOT}`,
    why: "the shell knows the views as registered data and calls up through shell/peers.ts",
  },
  {
    part: "inspector",
    forbidden: `^src/(status-bar|views)/|${ROOT}`,
    why: "the inspector reaches the status bar and the views through shell/peers.ts",
  },
  {
    part: "status-bar",
    forbidden: `^src/(inspector|views)/|${ROOT}`,
    why: "the status bar reaches the inspector and the views through shell/peers.ts",
  },
  {
    part: "views",
    forbidden: `^src/(inspector|status-bar)/|${ROOT}`,
    why: "the views, the inspector and the status bar stand side by side and call each other through shell/peers.ts",
  },
];

module.exports = {
  forbidden: [
    {
      name: "no-cycles",
      severity: "error",
      comment: "A cycle ties its modules together: none can be read or changed alone.",
      from: {},
      to: { circular: true },
    },
    ...IMPORT_DIRECTIONS.map(({ part, forbidden, why }) => ({
      name: `${part}-import-direction`,
      severity: "error",
      comment: `Imports point down: ${why}.`,
      from: { path: `^src/${part}/` },
      to: { path: forbidden },
    })),
    {
      name: "view-imports-no-other-view",
      severity: "error",
      comment: "A view reaches another view only through shell/peers.ts.",
      from: { path: "^src/views/([^/]+)/" },
      to: { path: "^src/views/", pathNot: "^src/views/$1/" },
    },
    {
      name: "no-unresolvable-import",
      severity: "error",
      from: {},
      to: { couldNotResolve: true },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    exclude: { path: "\\.test\\.ts$" },
    tsConfig: { fileName: "tsconfig.json" },
    tsPreCompilationDeps: true,
  },
};
