/**
 * The code review: one piece of code and an objective go to the local API,
 * which checks the code with one model and rewrites it with another; the
 * rewritten code can be saved as a text file. The project buttons and the
 * file list of its toolbar belong to the project workspace.
 */
import { api, failureMessage } from "../../api";
import { chooseSavePath, writeTextFile } from "../../platform/dialogs";
import { element } from "../../shell/elements";
import { peers } from "../../shell/peers";
import type { ViewDescription } from "../../shell/registry";
import { state } from "../../shell/state";
import { notesWith, reviewSaveName, reviewSourceName, savableText } from "./review";
import { section } from "./section";
import "./code-review.css";

const button = (id: string) => element<HTMLButtonElement>(id);
const fileChoice = () => element<HTMLSelectElement>("code-review-file").value;
const notes = () => element("code-review-notes");
const result = () => element("code-review-result");
const source = () => element<HTMLTextAreaElement>("code-review-source");

function setNotes(text: string): void {
  notes().textContent = text;
}

const LOADING = "Datei wird geladen ...";
/** What the notes showed before the file reads now running began. */
let notesBeforeRead = "";
let readsRunning = 0;

function updateLoadButton(): void {
  button("code-review-attach-file").disabled = fileChoice() === "";
}

export async function loadReviewFile(): Promise<void> {
  const root = state.projectRoot;
  const path = fileChoice();
  if (root === "" || path === "") return;
  button("code-review-attach-file").disabled = true;
  if (readsRunning === 0) notesBeforeRead = notes().textContent ?? "";
  readsRunning += 1;
  setNotes(LOADING);
  try {
    const file = await api.readWorkspaceFile(root, path);
    // A file of a project that is no longer open stays out of the field.
    if (state.projectRoot !== root) return dropRead();
    source().value = file.content;
    setNotes(file.truncated ? `${file.path} wurde gekürzt geladen.` : `${file.path} wurde geladen.`);
  } catch (error) {
    if (state.projectRoot !== root) return dropRead();
    setNotes(failureMessage(error, "Datei konnte nicht geladen werden."));
  } finally {
    readsRunning -= 1;
    updateLoadButton();
  }
}

/** A dropped read puts back the notes it replaced, unless another read or a review wrote them since. */
function dropRead(): void {
  if (readsRunning === 1 && notes().textContent === LOADING) setNotes(notesBeforeRead);
}

export async function runCodeReview(): Promise<void> {
  const objective = element<HTMLInputElement>("code-review-objective").value.trim();
  const code = source().value.trim();
  const save = button("code-review-save-result");
  if (objective === "" || code === "") {
    setNotes("Bitte Ziel und Code angeben.");
    save.disabled = true;
    return;
  }
  const run = button("code-review-run");
  run.disabled = true;
  save.disabled = true;
  setNotes("Code-Kontrolle läuft ...");
  result().textContent = "Überarbeitung wird erstellt ...";
  const chosen = (id: string) => element<HTMLSelectElement>(id).value || null;
  try {
    const review = await api.runSelfReview({
      objective,
      source_code: code,
      source_name: reviewSourceName(fileChoice(), state.attachedFile?.path ?? null),
      review_model: chosen("code-review-model"),
      coding_model: chosen("code-write-model"),
    });
    setNotes(review.review_notes);
    result().textContent = review.revised_code;
    save.disabled = review.revised_code.trim() === "";
    peers.rememberReviewModels(review.review_model, review.coding_model);
  } catch (error) {
    setNotes(failureMessage(error, "Code-Kontrolle fehlgeschlagen."));
    result().textContent = "Kein Ergebnis vorhanden.";
    save.disabled = true;
  } finally {
    run.disabled = false;
  }
}

export async function saveReviewedCode(): Promise<void> {
  const save = button("code-review-save-result");
  const text = savableText(result().textContent ?? "");
  if (text === null) {
    setNotes("Kein speicherbares Ergebnis vorhanden.");
    save.disabled = true;
    return;
  }
  save.disabled = true;
  try {
    const path = await chooseSavePath("Überarbeitete Codeversion speichern", reviewSaveName(fileChoice()));
    if (path === null) return;
    await writeTextFile(path, text);
    setNotes(notesWith(notes().textContent ?? "", `Gespeichert unter: ${path}`));
  } catch (error) {
    const reason = failureMessage(error, "Speichern fehlgeschlagen.");
    setNotes(notesWith(notes().textContent ?? "", `Speichern fehlgeschlagen: ${reason}`));
  } finally {
    save.disabled = false;
  }
}

function attach(): void {
  element("code-review-file").addEventListener("change", updateLoadButton);
  element("code-review-attach-file").addEventListener("click", () => void loadReviewFile());
  element("code-review-run").addEventListener("click", () => void runCodeReview());
  element("code-review-save-result").addEventListener("click", () => void saveReviewedCode());
  source().addEventListener("input", () => {
    button("code-review-save-result").disabled = true;
  });
}

export const view: ViewDescription = { key: "code-review", section, attach };
