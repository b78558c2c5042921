/**
 * The page's layers, whose imports only point down:
 *   platform/ (the bridge) -> api/ -> shell/ -> inspector/ and views/* -> main.ts (the composition root).
 * Calls between the inspector and the views, and from the shell up to them,
 * go through shell/peers.ts, which the root connects.
 */
const LAYERS_ABOVE = {
  platform: "^src/(api|shell|inspector|views)/|^src/main\\.ts$",
  api: "^src/(shell|inspector|views)/|^src/main\\.ts$",
  shell: "^src/(inspector|views)/|^src/main\\.ts$",
};

module.exports = {
  forbidden: [
    {
      name: "no-cycles",
      severity: "error",
      comment: "A cycle ties its modules together: none can be read or changed alone.",
      from: {},
      to: { circular: true },
    },
    ...Object.entries(LAYERS_ABOVE).map(([layer, above]) => ({
      name: `${layer}-imports-nothing-above`,
      severity: "error",
      comment: `${layer}/ sits below; what it needs from above comes through shell/peers.ts.`,
      from: { path: `^src/${layer}/` },
      to: { path: above },
    })),
    {
      name: "inspector-imports-no-view",
      severity: "error",
      comment: "The inspector reaches the views only through shell/peers.ts.",
      from: { path: "^src/inspector/" },
      to: { path: "^src/views/|^src/main\\.ts$" },
    },
    {
      name: "view-imports-no-other-view",
      severity: "error",
      comment: "A view reaches another view only through shell/peers.ts.",
      from: { path: "^src/views/([^/]+)/" },
      to: { path: "^src/views/", pathNot: "^src/views/$1/" },
    },
    {
      name: "view-imports-no-inspector",
      severity: "error",
      comment: "The views and the inspector stand side by side and call each other through shell/peers.ts.",
      from: { path: "^src/views/" },
      to: { path: "^src/inspector/|^src/main\\.ts$" },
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
