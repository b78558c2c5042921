/** Workflows and service buttons. Not built yet: the catalogue is never loaded. */
export async function loadWorkflows(): Promise<void> {}
