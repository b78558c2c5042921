// Entry of the page: proves that the script runs until the page shell exists.
import "./styles/page.css";

const app = document.getElementById("app");
if (app) {
  app.textContent = "Vantrel Workstation";
}
