// Shows a view the way a click on its navigation button does.
export const showView = (session, key) =>
  session.execute(`document.querySelector('.nav-button[data-page="' + arguments[0] + '"]').click();`, key);
