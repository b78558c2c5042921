/** The tools view's part of the page template: the active agent's tool rights. */
import { defineSection } from "../../shell/section";

const markup = `
<section class="tools-section">
  <div class="section-heading">
    <div>
      <p class="eyebrow">Agenten-Policy</p>
      <h2>Tools</h2>
    </div>
  </div>
  <p id="tools-state" class="tools-state">Tools werden aus dem aktiven Agenten abgeleitet.</p>
  <div id="tools-list" class="tools-list"></div>
</section>
`;

export const section = defineSection("tools", markup, ["tools-state", "tools-list"]);
