/**
 * The notice line at the top of the settings view: one message at a time,
 * its class telling loading (""), running ("active") or the outcome.
 */
import { element } from "./elements";

export type NoticeState = "" | "active" | "success" | "error";

export function setNotice(noticeState: NoticeState, text: string): void {
  const notice = element("notice");
  notice.className = noticeState === "" ? "notice" : `notice ${noticeState}`;
  notice.textContent = text;
}

/** Changes the text only, keeping the line's class. */
export function setNoticeText(text: string): void {
  element("notice").textContent = text;
}
