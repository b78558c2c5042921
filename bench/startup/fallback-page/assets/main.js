// Stand-in page used until the real page is built: makes the first bridge call.
const ipc = window.__vantrelIpc;
fetch("ipc://localhost/" + encodeURIComponent("plugin:app|version"), {
  method: "POST",
  body: "{}",
  headers: { "Content-Type": "application/json", "Vantrel-Bridge-Key": ipc ? ipc.key : "" },
}).then((r) => r.json()).then((v) => { document.getElementById("app").textContent = "Version " + v; });
