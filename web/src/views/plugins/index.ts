/** The plugins view. Not built yet: the plugin report is never loaded. */
export async function loadPlugins(): Promise<void> {}
