// Entry of the page: proves that the script runs until the page shell exists.
const app = document.getElementById("app");
if (app) {
  app.textContent = "Vantrel Workstation";
}
